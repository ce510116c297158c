void main()
{
    vec3 specular = gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb;
    gl_FragColor = fogged(lit_colour(mapped_normal(), 1.0, specular, gl_FrontMaterial.shininess));
}
