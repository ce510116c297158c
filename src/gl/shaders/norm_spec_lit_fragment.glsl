void main()
{
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    // A full alpha means the material's own shininess.
    float exponent = s.a * 128.0 + 0.125;
    if (exponent >= 127.875)
        exponent = gl_FrontMaterial.shininess;
    vec3 specular = s.rgb * gl_LightSource[0].specular.rgb;
    gl_FragColor = fogged(lit_colour(mapped_normal(), 1.0, specular, exponent));
}
